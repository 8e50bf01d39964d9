# The layer engine: its own library on top of the platform core.
add_subdirectory(layers)
