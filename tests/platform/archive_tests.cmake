plovik_test(platform_archive_tests
  SOURCES KeyedArchiveFixturesTest.cpp KeyedArchiveRoundTripTest.cpp KeyedUnarchiverHostileTest.cpp
          BookmarkTest.cpp PropertyListBytes.cpp
  LIBS plovik_platform
  LABELS unit)
