// The target that makes the tests' shared precompiled header; it has no code.
