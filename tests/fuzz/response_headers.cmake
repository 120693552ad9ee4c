# Every response header line of every probe comes from the server.
plovik_fuzzer(response_headers SOURCE ResponseHeadersFuzzer.cpp LIBS plovik_engine)
# The file name a server suggests becomes the name of a file on disk.
plovik_fuzzer(content_disposition SOURCE ContentDispositionFuzzer.cpp LIBS plovik_engine)
