# A bundle's progress file is read from disk at every preparation and when a bundle is opened.
plovik_fuzzer(progress_file SOURCE ProgressFileFuzzer.cpp LIBS plovik_engine)
