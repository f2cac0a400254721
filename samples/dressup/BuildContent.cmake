# Builds the sample's package and content server tree from its sources; the build runs it with cmake -P:
#
#   cmake -DPACKER=<packer> -DMODULE=<built game-logic module> -DMODULE_RELEASE1=<its release 1 build>
#         -DSOURCE=<samples/dressup> -DOUT=<its build dir> -P BuildContent.cmake
#
# Writes, below OUT:
#   keys/dressup.key, dressup.pub   the signing key pair, made once per build directory, never committed
#   package/                        StreamingAssets/ (packer package), Resources/ and scenes/
#   package-ios/                    the same in the iOS form (StreamingAssets/ unpacked)
#   package-debug/                  the debug build (Android): the test channel, event tips on screen
#   server/                         the content server tree: versions 1 and 2 of every app for Android and
#                                   iOS (android/, ios/; Android's test channel too), and config/ with
#                                   the services configuration and the remote configuration values
#   player.json                     player settings for this package: the module key, the content server,
#                                   configuration server and remote configuration on 127.0.0.1:8080
#                                   (content-server's default port)
#   work/                           the staged sources and the content folders packer reads
#
# content/v1/ holds version 1's sources, content/v2/ only what version 2 changes (and its content.json). Each
# app's source folder holds bundles.json (its bundle description, paths from the app folder), the files it
# names and raw/. The metadata images (signed) are the same in both versions; the module is not: version 1
# carries its release 1 build, version 2 the current build, signed as release 2, so an update brings newer code.
#
# The package ships version 1's files but follows version 2 (content.json of version 2): a store build made
# before the content was final, so its first launch fetches what version 2 changed.
cmake_minimum_required(VERSION 3.25)

foreach(var PACKER MODULE MODULE_RELEASE1 SOURCE OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "BuildContent.cmake needs -D${var}=...")
    endif()
endforeach()

# The libraries whose metadata images travel with the module: LoadDll::metadataLibraries.
set(metadata_libraries mscorlib.dll System.dll System.Core.dll)
set(module_file HotLogic.dll.bytes)
set(server_address "http://127.0.0.1:8080/")
# The app's identity in the player settings, under which the services configuration is looked up.
set(identifier com.example.dressup)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${status}):\n${output}")
    endif()
endfunction()

set(work ${OUT}/work)
file(REMOVE_RECURSE ${work} ${OUT}/package ${OUT}/package-ios ${OUT}/package-debug ${OUT}/server)

# The key pair survives rebuilds; everything signed is signed again on every run.
set(private_key ${OUT}/keys/dressup.key)
set(public_key ${OUT}/keys/dressup.pub)
if(NOT EXISTS ${private_key})
    file(MAKE_DIRECTORY ${OUT}/keys)
    run(${PACKER} keygen ${private_key} --public ${public_key})
endif()
file(STRINGS ${public_key} module_key LIMIT_COUNT 1)

# The signed code: the metadata images shared by both versions, and each version's release of the module
# (code1/ for version 1 and the package, code2/ for version 2).
set(images ${work}/images)
file(MAKE_DIRECTORY ${images})
set(signed)
foreach(library ${metadata_libraries})
    run(${PACKER} metadata ${library} -o ${images}/${library}.bytes)
    list(APPEND signed ${images}/${library}.bytes)
endforeach()
run(${PACKER} sign --key ${private_key} --release 1 --app-id ${identifier} ${signed})
foreach(build "1;${MODULE_RELEASE1}" "2;${MODULE}")
    list(GET build 0 release)
    list(GET build 1 built)
    set(code ${work}/code${release})
    file(COPY ${images}/ DESTINATION ${code})
    file(COPY_FILE ${built} ${code}/${module_file})
    run(${PACKER} sign --key ${private_key} --release ${release} --app-id ${identifier} ${code}/${module_file})
endforeach()

# stage(<name> <overlay or "">): the version 1 sources with the overlay's files over them, in work/src/<name>.
function(stage name overlay)
    set(dir ${work}/src/${name})
    file(COPY ${SOURCE}/content/v1/ DESTINATION ${dir})
    # File by file: file(COPY) would skip an overlay file whose time stamp equals the one it replaces.
    if(NOT overlay STREQUAL "")
        file(GLOB_RECURSE changed RELATIVE ${SOURCE}/content/${overlay} ${SOURCE}/content/${overlay}/*)
        foreach(file ${changed})
            get_filename_component(parent ${dir}/${file} DIRECTORY)
            file(MAKE_DIRECTORY ${parent})
            file(COPY_FILE ${SOURCE}/content/${overlay}/${file} ${dir}/${file})
        endforeach()
    endif()
endfunction()

# assemble(<name> <release>): the content folder packer reads, work/content/<name>, from work/src/<name> and
# the code of that module release.
function(assemble name release)
    set(src ${work}/src/${name})
    set(dst ${work}/content/${name})
    file(MAKE_DIRECTORY ${dst})
    file(COPY_FILE ${src}/content.json ${dst}/content.json)
    file(GLOB apps LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
    foreach(app ${apps})
        if(NOT IS_DIRECTORY ${src}/${app})
            continue()
        endif()
        run(${PACKER} bundle ${src}/${app}/bundles.json --out ${dst}/${app}/bundles)
        if(IS_DIRECTORY ${src}/${app}/raw)
            file(COPY ${src}/${app}/raw DESTINATION ${dst}/${app})
        endif()
    endforeach()
    file(COPY ${work}/code${release}/ DESTINATION ${dst}/mainapp/bytes)
endfunction()

stage(v1 "")
stage(v2 v2)
stage(package "")
file(COPY_FILE ${SOURCE}/content/v2/content.json ${work}/src/package/content.json)
# A built-in sub-app ships its bundles only (room1.zip): its raw files come with the first update.
file(REMOVE_RECURSE ${work}/src/package/room1/raw)
assemble(v1 1)
assemble(v2 2)
assemble(package 1)

# The content is Android's (content.json); the iOS form of both is made too, for the player's iOS branch.
foreach(platform android ios)
    run(${PACKER} publish ${work}/content/v1 --out ${OUT}/server --platform ${platform})
    run(${PACKER} publish ${work}/content/v2 --out ${OUT}/server --platform ${platform})
endforeach()
# The debug build (package-debug/) follows the test channel.
foreach(version v1 v2)
    run(${PACKER} publish ${work}/content/${version} --out ${OUT}/server --channel test)
endforeach()
file(COPY ${SOURCE}/config DESTINATION ${OUT}/server)
# iOS builds ask for <identifier>-iOS/<version>.json.
file(COPY ${SOURCE}/config/${identifier}/ DESTINATION ${OUT}/server/config/${identifier}-iOS)
run(${PACKER} package ${work}/content/package --out ${OUT}/package)
run(${PACKER} package ${work}/content/package --out ${OUT}/package-ios --platform ios)
run(${PACKER} package ${work}/content/package --out ${OUT}/package-debug --channel test)
foreach(tree package package-ios package-debug)
    foreach(folder Resources scenes)
        file(COPY ${SOURCE}/package/${folder} DESTINATION ${OUT}/${tree} PATTERN README.md EXCLUDE)
    endforeach()
endforeach()

# The services look their configuration up by the app's identifier and version. The network ads never fill,
# so the game's ad requests show the house ads of the services configuration.
file(WRITE ${OUT}/player.json "{
  \"platform\": \"android\",
  \"identifier\": \"${identifier}\",
  \"name\": \"换装小屋 Dress-up\",
  \"version\": \"1.0.0\",
  \"moduleKey\": \"${module_key}\",
  \"contentServers\": {\"primary\": \"${server_address}\", \"secondary\": \"${server_address}\",
                     \"china\": \"${server_address}\"},
  \"services\": {\"configServer\": \"${server_address}config\"},
  \"remoteConfig\": {\"source\": \"${server_address}config/remote.json\"},
  \"ads\": {\"defaultUnit\": {\"fill\": false}},
  \"privacyUrl\": \"https://example.org/dressup/privacy\"
}
")
