plovik_fuzzer(html_anchors SOURCE HTMLAnchorsFuzzer.cpp LIBS plovik_input)
