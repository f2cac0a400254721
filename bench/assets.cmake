# Asset loading through AssetBundleManager and ResManager, against the bundle reader and stb on their own.
resident_bench(assets_bench
    SOURCES assets/AssetsBench.cpp
    LIBS resident packer_bundle stb::stb)
