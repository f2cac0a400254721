# Peak memory of the update check (version file parsed, installed list read, plan made) for a version file of a
# million lines, against the file's size.
resident_bench(version_file_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotupdate/VersionFileMemory.cpp LIBS resident)
