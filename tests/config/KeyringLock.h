#pragma once

// Locks and unlocks the private bus's "login" keyring, as a person would by locking the screen and
// typing the keyring's password again: a write to a locked keyring fails (no one answers its
// unlock prompt).
namespace KeyringLock {
bool lock();
bool unlock();
} // namespace KeyringLock
