# The hot-update controller's no-change check, whole-pack install and changed-file update against md5sum,
# curl and unzip doing the same work, over loopback from the in-process content server.
resident_bench(hotupdate_bench
    SOURCES hotupdate/HotUpdateBench.cpp hotupdate/UpdateSite.cpp
    LIBS resident packer_content content_server)
