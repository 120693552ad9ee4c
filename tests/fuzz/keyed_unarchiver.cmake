# The keyed archive decoder reads progress files and the saved queue from disk and settings.
plovik_fuzzer(keyed_unarchiver SOURCE KeyedUnarchiverFuzzer.cpp LIBS plovik_platform)
