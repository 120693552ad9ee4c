plovik_fuzzer(api_dispatch SOURCE APIDispatchFuzzer.cpp LIBS plovik_shell)
