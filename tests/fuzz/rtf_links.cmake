plovik_fuzzer(rtf_links SOURCE RTFLinksFuzzer.cpp LIBS plovik_input)
