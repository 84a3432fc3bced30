# The ARA 2 SDK (the public ARA_API and ARA_Library repositories, release 2.2.0), which JUCE's ARA
# glue compiles against. It is a third-party dependency and never lives in this repository:
#   1. ZEL_ARA_SDK (a cache variable, or the environment variable of that name) names the folder;
#   2. otherwise the shared copy beside the project root, ../shared/deps/ARA_SDK-2.2.0 (for a
#      linked git worktree or a clone of a local checkout, beside the checkout it comes from);
#   3. otherwise the two repositories are cloned at their 2.2.0 tag into the build folder;
#   4. otherwise the configuration stops and says what is missing.

set(ZEL_ARA_SDK_TAG "releases/2.2.0")
set(ZEL_ARA_SDK_REPOSITORIES
    "ARA_API=https://github.com/Celemony/ARA_API.git"
    "ARA_Library=https://github.com/Celemony/ARA_Library.git")

function(zel_ara_sdk_is_complete folder out_var)
    if(EXISTS "${folder}/ARA_API/ARAInterface.h" AND EXISTS "${folder}/ARA_Library/PlugIn/ARAPlug.cpp"
       AND EXISTS "${folder}/ARA_Library/Dispatch/ARAHostDispatch.cpp")
        set(${out_var} TRUE PARENT_SCOPE)
    else()
        set(${out_var} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(zel_fetch_ara_sdk folder out_var)
    set(${out_var} FALSE PARENT_SCOPE)
    find_package(Git QUIET)
    if(NOT GIT_FOUND)
        message(STATUS "ARA SDK: git is not installed, so the SDK cannot be fetched")
        return()
    endif()

    foreach(entry IN LISTS ZEL_ARA_SDK_REPOSITORIES)
        string(REPLACE "=" ";" pair "${entry}")
        list(GET pair 0 name)
        list(GET pair 1 url)
        if(EXISTS "${folder}/${name}/.git")
            continue()
        endif()
        file(REMOVE_RECURSE "${folder}/${name}")
        message(STATUS "ARA SDK: cloning ${url} at ${ZEL_ARA_SDK_TAG}")
        execute_process(
            COMMAND "${GIT_EXECUTABLE}" clone --quiet --depth 1 --branch "${ZEL_ARA_SDK_TAG}" "${url}" "${folder}/${name}"
            RESULT_VARIABLE result
            OUTPUT_QUIET
            ERROR_VARIABLE error)
        if(NOT result EQUAL 0)
            message(STATUS "ARA SDK: cloning ${url} failed: ${error}")
            file(REMOVE_RECURSE "${folder}/${name}")
            return()
        endif()
    endforeach()

    zel_ara_sdk_is_complete("${folder}" complete)
    set(${out_var} ${complete} PARENT_SCOPE)
endfunction()

if(NOT ZEL_ARA_SDK AND DEFINED ENV{ZEL_ARA_SDK} AND NOT "$ENV{ZEL_ARA_SDK}" STREQUAL "")
    set(ZEL_ARA_SDK "$ENV{ZEL_ARA_SDK}")
endif()
set(ZEL_ARA_SDK "${ZEL_ARA_SDK}" CACHE PATH "The ARA SDK 2.2.0 folder (holding ARA_API and ARA_Library)")

if(ZEL_ARA_SDK)
    get_filename_component(zel_ara_sdk_folder "${ZEL_ARA_SDK}" ABSOLUTE)
    zel_ara_sdk_is_complete("${zel_ara_sdk_folder}" zel_ara_sdk_found)
    if(NOT zel_ara_sdk_found)
        message(FATAL_ERROR "ZEL_ARA_SDK is ${ZEL_ARA_SDK}, which holds no ARA SDK 2.2.0 "
                            "(expected ARA_API/ARAInterface.h and ARA_Library/PlugIn/ARAPlug.cpp there)")
    endif()
else()
    get_filename_component(zel_ara_sdk_folder "${PROJECT_SOURCE_DIR}/../shared/deps/ARA_SDK-2.2.0" ABSOLUTE)
    zel_ara_sdk_is_complete("${zel_ara_sdk_folder}" zel_ara_sdk_found)
    # A linked git worktree, or a clone of a local checkout, lies elsewhere than the checkout it
    # comes from; the shared copy beside that checkout serves it too.
    if(NOT zel_ara_sdk_found)
        find_package(Git QUIET)
        if(GIT_FOUND)
            set(zel_origin_checkouts)
            execute_process(
                COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-common-dir
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                RESULT_VARIABLE zel_git_result
                OUTPUT_VARIABLE zel_git_common_dir
                OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
            if(zel_git_result EQUAL 0 AND IS_DIRECTORY "${zel_git_common_dir}")
                get_filename_component(zel_main_checkout "${zel_git_common_dir}" DIRECTORY)
                list(APPEND zel_origin_checkouts "${zel_main_checkout}")
            endif()
            execute_process(
                COMMAND "${GIT_EXECUTABLE}" remote get-url origin
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                RESULT_VARIABLE zel_git_result
                OUTPUT_VARIABLE zel_origin_url
                OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
            if(zel_git_result EQUAL 0 AND IS_ABSOLUTE "${zel_origin_url}" AND IS_DIRECTORY "${zel_origin_url}")
                list(APPEND zel_origin_checkouts "${zel_origin_url}")
            endif()
            foreach(zel_checkout IN LISTS zel_origin_checkouts)
                if(NOT zel_ara_sdk_found)
                    get_filename_component(zel_ara_sdk_folder "${zel_checkout}/../shared/deps/ARA_SDK-2.2.0" ABSOLUTE)
                    zel_ara_sdk_is_complete("${zel_ara_sdk_folder}" zel_ara_sdk_found)
                endif()
            endforeach()
        endif()
    endif()
    if(NOT zel_ara_sdk_found)
        set(zel_ara_sdk_folder "${CMAKE_BINARY_DIR}/ARA_SDK-2.2.0")
        zel_ara_sdk_is_complete("${zel_ara_sdk_folder}" zel_ara_sdk_found)
        if(NOT zel_ara_sdk_found)
            zel_fetch_ara_sdk("${zel_ara_sdk_folder}" zel_ara_sdk_found)
        endif()
    endif()
    if(NOT zel_ara_sdk_found)
        message(FATAL_ERROR
            "The ARA SDK 2.2.0 was not found. Set ZEL_ARA_SDK to a folder holding ARA_API and ARA_Library "
            "(tag ${ZEL_ARA_SDK_TAG}), place it at ../shared/deps/ARA_SDK-2.2.0 beside the project root, "
            "or make git and the network available so that the build can clone it into ${CMAKE_BINARY_DIR}.")
    endif()
endif()

message(STATUS "ARA SDK: ${zel_ara_sdk_folder}")
set(ZEL_ARA_SDK_FOLDER "${zel_ara_sdk_folder}")
juce_set_ara_sdk_path("${zel_ara_sdk_folder}")
