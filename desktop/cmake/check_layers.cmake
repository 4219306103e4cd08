# The layer check: every folder of SOURCE_DIR is a declared layer, and its files include only
# their own folder and the lower layers it names. LAYERS is the table, one "<layer>:<lower>,..."
# entry per layer, separated by spaces. With README, also that the README's picture of the layers
# draws exactly these edges. Writes STAMP when all is well.
#   cmake -DSOURCE_DIR=<src> -DLAYERS="core: platform:core ..." [-DREADME=<README.md>]
#         -DSTAMP=<file> -P check_layers.cmake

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

# The README's picture of the layers: one line per middle layer, "<layer> --> <lower>, ..." with
# every lower layer but core; core at the bottom and app, on every layer, at the top.
if(DEFINED README)
    file(STRINGS ${README} picture REGEX "^ \\|   [a-z]+")
    set(pictured "")
    foreach(line IN LISTS picture)
        string(REGEX MATCH "^ \\|   ([a-z]+)( +--> ([a-z]+(, [a-z]+)*))?" matched "${line}")
        set(layer "${CMAKE_MATCH_1}")
        string(REPLACE ", " ";" drawn "${CMAKE_MATCH_3}")
        list(SORT drawn)
        list(APPEND pictured ${layer})
        if(NOT layer IN_LIST layers)
            string(APPEND faults "\n  README.md : la couche ${layer} n'est pas dans la table")
            continue()
        endif()
        set(declared ${allowed_${layer}})
        list(REMOVE_ITEM declared ${layer} core)
        list(SORT declared)
        if(NOT drawn STREQUAL declared)
            list(JOIN drawn ", " drawn_text)
            list(JOIN declared ", " declared_text)
            string(APPEND faults "\n  README.md : ${layer} --> ${drawn_text} ; la table dit "
                                 "${declared_text}")
        endif()
    endforeach()
    foreach(layer IN LISTS layers)
        if(NOT layer MATCHES "^(core|app)$" AND NOT layer IN_LIST pictured)
            string(APPEND faults "\n  README.md : la couche ${layer} manque à l'image")
        endif()
        if(NOT layer STREQUAL "app" AND NOT layer IN_LIST allowed_app)
            string(APPEND faults "\n  la couche app ne s'appuie pas sur ${layer}")
        endif()
    endforeach()
endif()

if(faults)
    message(FATAL_ERROR "Inclusion à contre-sens des couches (desktop/CMakeLists.txt, qv_layer) :"
                        "${faults}")
endif()
file(TOUCH ${STAMP})
