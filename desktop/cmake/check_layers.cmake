# The layer check: every folder of SOURCE_DIR is a declared layer, and its files include only
# their own folder and the lower layers it names. LAYERS is the table, one "<layer>:<lower>,..."
# entry per layer, separated by spaces. Writes STAMP when all is well.
#   cmake -DSOURCE_DIR=<src> -DLAYERS="core: platform:core ..." -DSTAMP=<file> -P check_layers.cmake

cmake_minimum_required(VERSION 3.25)

separate_arguments(entries UNIX_COMMAND "${LAYERS}")
set(layers "")
foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 layer)
    set(lower "")
    list(LENGTH parts count)
    if(count GREATER 1)
        list(GET parts 1 lower)
        string(REPLACE "," ";" lower "${lower}")
    endif()
    list(APPEND layers ${layer})
    set(allowed_${layer} ${layer} ${lower})
endforeach()

set(faults "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT folder IN_LIST layers)
        string(APPEND faults "\n  src/${folder}/ n'est déclaré comme couche dans aucun qv_layer()")
    endif()
endforeach()

foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.hpp
         ${SOURCE_DIR}/${layer}/*.cpp)
    list(SORT files)
    foreach(file IN LISTS files)
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<](([A-Za-z0-9_.]+)/[^\">]*)")
                continue()
            endif()
            set(target "${CMAKE_MATCH_1}")
            set(folder "${CMAKE_MATCH_2}")
            if(folder IN_LIST layers AND NOT folder IN_LIST allowed_${layer})
                list(JOIN allowed_${layer} ", " allowed)
                string(APPEND faults "\n  src/${file} inclut ${target} : la couche ${layer} "
                                     "ne s'appuie que sur ${allowed}")
            elseif(folder STREQUAL "..")
                string(APPEND faults "\n  src/${file} inclut ${target} : chemin relatif "
                                     "hors de sa couche")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Inclusion à contre-sens des couches (desktop/CMakeLists.txt, qv_layer) :"
                        "${faults}")
endif()
file(TOUCH ${STAMP})
