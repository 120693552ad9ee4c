# The version check's answer comes from the network at every launch.
plovik_fuzzer(version_check SOURCE VersionCheckFuzzer.cpp LIBS plovik_versioncheck)
