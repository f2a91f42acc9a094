zk_add_test(edition_tests tests/edition/EditionTest.cpp tests/edition/FullEditionTest.cpp)
