# Key-value store: SetValue/GetValue pairs per second against plain SQLite with reused prepared statements.
resident_bench(sqlite_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/SqliteBench.cpp LIBS resident SQLite::SQLite3)
