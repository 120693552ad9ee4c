plovik_test(platform_settings_tests
  SOURCES UserDefaultsTest.cpp NotificationCenterTest.cpp
  LIBS plovik_platform
  LABELS unit)
