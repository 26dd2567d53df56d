// SceneMaterialView.h: the scene's view of itself for the materials
// (Engine/Materials/MaterialScene.h).
#pragma once

// Installs the view; Object.cpp does so before the entry point, so that every
// program that has scene objects has it.
void InstallSceneMaterialView();
