# The programs that measure the update over the network against nginx (the documented locations,
# docs/nginx/content.conf). Not part of the test run: they need nginx.
function(resident_network_bench name source)
    resident_bench(${name}
        SOURCES ${source} hotupdate/UpdateSite.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/Nginx.cpp
                ${PROJECT_SOURCE_DIR}/tests/e2e/Programs.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/Certificates.cpp
        LIBS resident packer_content content_server test_common engine_io ${ARGN})
    target_compile_definitions(${name} PRIVATE RESIDENT_NGINX_CONF="${PROJECT_SOURCE_DIR}/docs/nginx/content.conf")
endfunction()

# A no-change launch's bytes on the wire, with and without conditional requests.
resident_network_bench(network_bench network/NoChangeBytesBench.cpp)

# Peak memory of updating to one large changed file, for several sizes up to 1 GiB; it needs several GiB of
# temporary disk space.
resident_network_bench(large_file_memory network/LargeFileMemory.cpp)

# A fleet of devices on kept-alive connections updating at once from the content server and from nginx,
# bounded in time; it holds hundreds of connections.
resident_network_bench(fleet_bench network/FleetBench.cpp PkgConfig::HTTPLIB)
