# Util::md5file against the openssl command line on the same 256 MiB file.
resident_bench(md5_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/Md5Bench.cpp LIBS resident)
