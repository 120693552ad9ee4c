# The keyed archive decoder reads progress files and the saved queue from disk and settings.
# Its sources are compiled into the fuzzer itself, with ASan and UBSan, so that libFuzzer
# follows their coverage.
plovik_fuzzer(keyed_unarchiver SOURCE KeyedUnarchiverFuzzer.cpp LIBS plovik_common Qt6::Core PkgConfig::PLIST)
target_sources(keyed_unarchiver PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/ArchiveValue.cpp
  ${PROJECT_SOURCE_DIR}/platform/ArchiveFields.cpp
  ${PROJECT_SOURCE_DIR}/platform/KeyedArchiver.cpp
  ${PROJECT_SOURCE_DIR}/platform/KeyedUnarchiver.cpp
  ${PROJECT_SOURCE_DIR}/platform/PropertyListScanner.cpp)
target_compile_options(keyed_unarchiver PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
target_link_options(keyed_unarchiver PRIVATE -fsanitize=address,undefined)
