# A no-change launch's bytes on the wire against nginx, with and without conditional requests. Not part of the
# test run: it needs nginx.
resident_bench(network_bench
    SOURCES network/NoChangeBytesBench.cpp hotupdate/UpdateSite.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/Nginx.cpp
            ${PROJECT_SOURCE_DIR}/tests/e2e/Programs.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/Certificates.cpp
    LIBS resident packer_content content_server test_common engine_io)
target_compile_definitions(network_bench PRIVATE RESIDENT_NGINX_CONF="${PROJECT_SOURCE_DIR}/docs/nginx/content.conf")
