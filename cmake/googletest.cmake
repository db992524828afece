# GoogleTest for the unit tests: the system's package where there is one.
find_package(GTest REQUIRED)
