# The two set-up commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
WERROR := $(if $(CI),ON,OFF)
# Where `make install` puts the program; PREFIX=$$HOME/.local installs for one user without root.
PREFIX ?= /usr/local

.PHONY: run test deps debug release bench clean install uninstall

deps:
	./scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=$(WERROR)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

debug: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=$(WERROR) -DQV_BUILD_BENCH=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)

run: release
	./scripts/run.sh $(RELEASE_DIR)

test: debug
	./scripts/test.sh $(DEBUG_DIR) $(JOBS)

install: release
	./scripts/install.sh install $(RELEASE_DIR) "$(PREFIX)"

uninstall:
	./scripts/install.sh uninstall $(RELEASE_DIR) "$(PREFIX)"

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
