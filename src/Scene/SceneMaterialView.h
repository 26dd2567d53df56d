// SceneMaterialView.h: the scene's view of itself for the materials
// (Engine/Materials/MaterialScene.h).
#pragma once

// Installs the view (it reads only process-wide state, so installing it
// again changes nothing); every Scene does so when it is made.
void InstallSceneMaterialView();
