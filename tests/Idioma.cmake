# Read by ctest before any test runs: every test, and every program a test
# starts, speaks the source language (English) whatever the developer's
# LANG, so that pinned texts mean the same on every machine. A test that
# wants Portuguese asks for it on the child's environment.
set(ENV{LC_ALL} "C.UTF-8")
set(ENV{LANGUAGE} "")
