#pragma once

// The versions of the session-key XOR, for tests: each must give the same
// bytes, and a test can only reach the one in use.

enum class QvNetXorVersion { Plain16, Wide32, Wide64 };

// Puts a version in use; false (nothing changed) where the processor cannot run it.
bool qvNetUseXorVersion(QvNetXorVersion version);
// Back to the widest version the processor runs, the one chosen at load.
void qvNetUseWidestXor();
