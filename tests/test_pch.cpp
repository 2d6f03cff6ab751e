// The unit that carries the tests' precompiled header: a test program with no tests.
