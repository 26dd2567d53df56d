// ScenePackageLoad.h
//
// Loading a scene package into a Scene without the application: from a file
// path, or from bytes in memory. The package is lent to the main storage
// under its name at the front for the call only (Scene::Load reads through
// the main storage), so a name the storages already hold does not hide it;
// textures the package lacks are looked for in the ".textures" folder
// beside a file as Scene::Load does, and through the main storage.
#pragma once

#include <stddef.h>
#include <string>

#include "Engine/Scene/Scene.h"

// Loads the package at path (a Windows path, absolute or relative to the
// current folder). False, with a log line, when the file cannot be opened
// or read or the package is damaged.
bool LoadScenePackageFile(Scene &scene, const std::string &path,
                          Scene::CLoadingProgressHandler *handler = nullptr);

// Loads the package held in size bytes at data under name (the name of the
// scene's file and of its log lines). The bytes are read in place and must
// stay until the call returns. False, with a log line, when the package is
// damaged or larger than the loader reads.
bool LoadScenePackageMemory(Scene &scene, const void *data, size_t size, const std::string &name,
                            Scene::CLoadingProgressHandler *handler = nullptr);
