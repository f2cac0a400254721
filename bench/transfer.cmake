# Transfer throughput against the curl command line, over loopback from the in-process content server.
resident_bench(transfer_bench
    SOURCES transfer/TransferBench.cpp
    LIBS resident content_server)
