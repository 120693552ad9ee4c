plovik_fuzzer(string_url SOURCE PKStringURLFuzzer.cpp LIBS plovik_input)
