// The object library that owns the test binaries' shared precompiled header
// needs one source of its own; the header itself is made by the build.
