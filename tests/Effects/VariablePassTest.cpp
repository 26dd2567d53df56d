// Effect variables, passes and techniques: type locking, array clipping,
// what a pass puts on the device, copies with variables of their own.
#include "EffectsFixtures.h"

#include "Engine/Effects/Pass.h"
#include "Engine/Effects/Technique.h"
#include "Engine/Utils/TuningControl.h"

using namespace EffectsTest;

// The first typed setter fixes the variable's type. A later scalar setter of another type changes
// nothing, and a setter of the fixed type still writes.
TEST(EffectVariable, FirstTypedWriteFixesTheType)
{
  // A fresh variable is TVUndefined and dumps its value as "?", yet GetMatrix already yields an
  // identity matrix, as the memcmp checks.
  EffectVariable v("Color", "Gold");
  TestSupport::CLogMark log;
  v.Dump();
  // Taking the substring from "TVU" skips whatever the log writes before the dumped text.
  EXPECT_EQ("TVUndefined:?;", log.Text().substr(log.Text().find("TVU")));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(0, memcmp(&identity, v.GetMatrix(), sizeof(identity)));

  v.SetDWORD(7);
  // Ignored because the type is already TVDWORD, so the vector's x stays 0 and the DWORD stays 7.
  v.SetVector(EffectFloat4(1, 2, 3, 4));
  EXPECT_EQ(TVDWORD, v.GetType());
  EXPECT_EQ(7u, *v.GetDWORD());
  EXPECT_EQ(0.0f, v.GetVector()->x);
  v.SetDWORD(9);
  EXPECT_EQ(9u, *v.GetDWORD());

  // The array setters are not type-locked.
  EffectVariable m("M", "E");
  // m starts out as a matrix; the vector array setter below still turns it into TVVectorArray.
  m.SetMatrix(identity);
  EffectFloat4 data[2];
  // The capacity comes before the array setter because counts above the capacity are clipped, as
  // the next test shows with capacity 0.
  m.SetArrayCapacity(2);
  m.SetVectorArray(data, 2);
  EXPECT_EQ(TVVectorArray, m.GetType());
}

// Each case gives a capacity, a requested count, the count that must be stored and whether an
// error line is expected. For example, {8, 10, 8, true} stores 8 of 10 and logs "(10 > 8)", while
// {8, 8, 8, false} fits exactly and logs nothing.
TEST(EffectVariable, ArraysAreClippedToTheCapacity)
{
  struct Case
  {
    uint32_t capacity;
    uint32_t count;
    uint32_t stored;
    bool logged;
  } cases[] = {{8, 10, 8, true}, {0, 3, 0, true}, {8, 8, 8, false}, {0, 0, 0, false}};
  EffectFloat4 vectors[10];
  D3DXMATRIX matrices[10];
  for (const Case &c : cases)
  {
    EffectVariable v("Lights", "Gold");
    v.SetArrayCapacity(c.capacity);
    TestSupport::CLogMark log;
    v.SetVectorArray(vectors, c.count);
    EXPECT_EQ(c.stored, v.GetVectorArrayCount());
    // The stored pointer is the caller's array even when the count is clipped.
    EXPECT_EQ(vectors, v.GetVectorArray());
    // The message names the requested count, the capacity and then "[effect: variable]".
    std::string expected = "Error: constant float4 vector array too big (" + std::to_string(c.count) + " > " +
                           std::to_string(c.capacity) + ") [Gold: Lights]\n";
    EXPECT_EQ(c.logged ? 1 : 0, log.Count(expected)) << c.count << " into " << c.capacity;

    // Matrix arrays follow the same clipping with their own message, so each message is counted on
    // its own within one log mark.
    EffectVariable m("Bones", "Gold");
    m.SetArrayCapacity(c.capacity);
    m.SetMatrixArray(matrices, c.count);
    EXPECT_EQ(TVMatrixArray, m.GetType());
    EXPECT_EQ(c.stored, m.GetMatrixArrayCount());
    EXPECT_EQ(c.logged ? 1 : 0, log.Count("Error: constant float4x4 matrix array too big")) << c.count;
  }
}

// Copy assignment takes the source's name and effect name as well as its value, so the target's
// "Other"/"Silver" are gone.
TEST(EffectVariable, CopyTakesNamesAndDumpFormats)
{
  EffectVariable source("Color", "Gold");
  source.SetVector(EffectFloat4(0.5f, 1, 2, 3));
  EffectVariable target("Other", "Silver");
  target = source;
  EXPECT_EQ("Color", target.GetName());
  EXPECT_EQ("Gold", target.GetEffectName());
  EXPECT_EQ(2.0f, target.GetVector()->z);

  TestSupport::CLogMark log;
  target.Dump();
  // A vector dumps its four components with six decimals each.
  EXPECT_NE(std::string::npos, log.Text().find("TVVector:(0.500000, 1.000000, 2.000000, 3.000000)"));

  D3DXMATRIX matrices[2];
  D3DXMatrixIdentity(&matrices[0]);
  D3DXMatrixIdentity(&matrices[1]);
  EffectVariable bones("Bones", "Gold");
  bones.SetArrayCapacity(2);
  bones.SetMatrixArray(matrices, 2);
  TestSupport::CLogMark dump;
  bones.Dump();
  // Each matrix of the array is dumped with its index, so "[1]" appears once. The count of 6 below
  // is two identity matrices times three rows after the first, each starting with 0.
  EXPECT_EQ(1, dump.Count("TVMatrixArray[1]:(1.000000, 0.000000, 0.000000, 0.000000\n"));
  // Rows after the first are indented by eighteen blanks (after the log's stamp).
  EXPECT_EQ(6, dump.Count(" - " + std::string(18, ' ') + "0.000000, "));
}

namespace
{
  // Builds a shared variable with an empty effect name, whose first SetDWORD fixes it as TVDWORD.
  EffectVariablePtr DwordVariable(const char *name, uint32_t value)
  {
    EffectVariablePtr v = std::make_shared<EffectVariable>(name, "");
    v->SetDWORD(value);
    return v;
  }
}

// Each case lists the stages that get a texture and the stage expected to be switched off after
// the highest of them, or -1. {0, 1} disables 2, no textures disables 0, and 7 leaves no following
// stage, so nothing is disabled.
TEST_F(FakeEffectTest, NextStageIsSwitchedOffAfterTheHighestStage)
{
  struct Case
  {
    std::vector<uint32_t> textureStages;
    int offStage;  // -1: none
  } cases[] = {{{0, 1}, 2}, {{}, 0}, {{7}, -1}, {{3}, 4}};
  for (const Case &c : cases)
  {
    Pass pass;
    for (uint32_t stage : c.textureStages)
      pass.AddTexture(stage, EffectVariablePtr());
    // A new state manager for each case, so every case starts from an empty cache.
    SetStateManager(new CStateManager());
    states = GetStateManager();
    states->SetDevice(device);
    device->ResetStates();
    device->ClearCalls();
    pass.Apply();
    if (c.offStage < 0)
    {
      EXPECT_EQ(0, device->Count("SetTextureStageState"));
      EXPECT_EQ((int)c.textureStages.size(), device->Count("SetTexture"));
      continue;
    }
    // The stage after the highest gets both its colour and alpha operation disabled.
    EXPECT_EQ((DWORD)D3DTOP_DISABLE, device->stageStates[c.offStage][D3DTSS_COLOROP]) << c.offStage;
    EXPECT_EQ((DWORD)D3DTOP_DISABLE, device->stageStates[c.offStage][D3DTSS_ALPHAOP]) << c.offStage;
    std::vector<TestSupport::FakeCall> textures = device->Calls("SetTexture");
    ASSERT_FALSE(textures.empty());
    // The last SetTexture call is for the disabled stage and leaves it without a texture.
    EXPECT_EQ((DWORD)c.offStage, textures.back().a);
    EXPECT_TRUE(device->textures[c.offStage] == NULL);
  }
}

// Alternatives are keyed by a selector value, and each Apply binds the shader whose key equals the
// selector's current DWORD.
TEST_F(FakeEffectTest, ShaderAlternativesFollowTheirSelector)
{
  IDirect3DPixelShader9 *first = CreateFakePixelShader();
  IDirect3DPixelShader9 *second = CreateFakePixelShader();
  EffectVariablePtr selector = DwordVariable("Mode", 0);
  EffectVariablePtr color = std::make_shared<EffectVariable>("Color", "");
  {
    Pass pass;
    pass.AddPixelShader(first, 0, selector);
    pass.AddPixelShader(second, 1, selector);
    pass.AddPixelShaderConstant(2, SCK_Float4, color, 1);
    // Creation gave one reference and the pass took one for first: 1 + 1 = 2.
    EXPECT_EQ(2u, FakeRefs(first));

    pass.Apply();
    EXPECT_EQ(first, device->pixelShader);
    selector->SetDWORD(1);
    pass.Apply();
    EXPECT_EQ(second, device->pixelShader);
    // The constant is uploaded once per Apply that bound a shader, so two applies give two
    // uploads.
    EXPECT_EQ(2, device->Count("SetPixelShaderConstantF"));

    // No alternative matches: no shader, no constants.
    selector->SetDWORD(5);
    device->ClearCalls();
    pass.Apply();
    EXPECT_TRUE(device->pixelShader == NULL);
    EXPECT_EQ(0, device->Count("SetPixelShaderConstantF"));

    // Copying a pass takes its own reference on the shaders, raising first from 2 to 3.
    Pass copy = pass;
    EXPECT_EQ(3u, FakeRefs(first));
  }
  // Destroyed passes give their references back.
  EXPECT_EQ(1u, FakeRefs(first));
  // These releases give back the references from creation.
  first->Release();
  second->Release();
}

// A pass with no vertex shader leaves the bound shader, declaration and stage texcoord indices as
// they are and skips its vertex constants.
TEST_F(FakeEffectTest, WithoutAVertexShaderTheVertexPipelineStays)
{
  IDirect3DVertexShader9 *shader = TestSupport::CreateFakeVertexShader();
  IDirect3DVertexDeclaration9 *declaration = CreateFakeDeclaration();
  Pass withShader;
  withShader.AddVertexShader(shader, declaration, 0, EffectVariablePtr());
  withShader.Apply();
  EXPECT_EQ(shader, device->vertexShader);
  EXPECT_EQ(1, device->Count("SetVertexDeclaration"));
  // With a vertex shader bound, stage 3 gets texcoord index 3.
  EXPECT_EQ(3u, device->stageStates[3][D3DTSS_TEXCOORDINDEX]);

  Pass without;
  without.AddVertexShaderConstant(0, SCK_Float4, std::make_shared<EffectVariable>("Color", ""), 1);
  // Set to 0 through the cache, so the check below shows the shaderless pass does not rewrite it.
  states->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
  device->ClearCalls();
  without.Apply();
  EXPECT_EQ(shader, device->vertexShader);
  EXPECT_EQ(0, device->Count("SetVertexShader"));
  EXPECT_EQ(0, device->Count("SetVertexDeclaration"));
  EXPECT_EQ(0, device->Count("SetVertexShaderConstantF"));
  EXPECT_EQ(0u, device->stageStates[3][D3DTSS_TEXCOORDINDEX]);
  withShader.Clear();
  declaration->Release();
}

// An array constant is uploaded only when its variable has both data and a non-zero count; a null
// pointer with a count uploads nothing.
TEST_F(FakeEffectTest, ArrayConstantsUploadWhatTheVariableHolds)
{
  IDirect3DVertexShader9 *shader = TestSupport::CreateFakeVertexShader();
  IDirect3DVertexDeclaration9 *declaration = CreateFakeDeclaration();
  EffectVariablePtr bones = std::make_shared<EffectVariable>("Bones", "");
  bones->SetArrayCapacity(4);
  // No data and count 0: bones starts out typed as a matrix array but empty.
  bones->SetMatrixArray(NULL, 0);
  EffectVariablePtr rows = std::make_shared<EffectVariable>("Rows", "");
  rows->SetArrayCapacity(4);
  // A writer that names a count but no data.
  rows->SetVectorArray(NULL, 3);
  Pass pass;
  pass.AddVertexShader(shader, declaration, 0, EffectVariablePtr());
  pass.AddVertexShaderConstant(8, SCK_MatrixArray, bones, 4);
  pass.AddVertexShaderConstant(40, SCK_Float4Array, rows, 4);
  pass.Apply();
  // Neither constant uploads: bones has count 0 and rows has a count but no data.
  EXPECT_EQ(0, device->Count("SetVertexShaderConstantF"));

  D3DXMATRIX matrices[3];
  // Three matrices into capacity 4 make bones upload once, while rows still uploads nothing.
  bones->SetMatrixArray(matrices, 3);
  device->ClearCalls();
  pass.Apply();
  std::vector<TestSupport::FakeCall> uploads = device->Calls("SetVertexShaderConstantF");
  ASSERT_EQ(1u, uploads.size());
  pass.Clear();
  declaration->Release();
}

TEST_F(FakeEffectTest, StatesGoThroughTheCacheAndPopBack)
{
  Pass pass;
  // With a null variable the value given here is applied. For TEXTUREFACTOR below, the variable's
  // DWORD replaces the 0.
  pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE, EffectVariablePtr());
  pass.AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, EffectVariablePtr());
  EffectVariablePtr factor = DwordVariable("Factor", 0x11223344);
  pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, factor);
  // Pushing before Apply lets PopStates bring back the values from before the pass.
  states->PushStates();
  pass.Apply();
  EXPECT_EQ((DWORD)TRUE, device->renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(0x11223344u, device->renderStates[D3DRS_TEXTUREFACTOR]);
  EXPECT_EQ((DWORD)D3DTADDRESS_CLAMP, device->samplerStates[0][D3DSAMP_ADDRESSU]);
  factor->SetDWORD(0x55);
  // Each Apply reads the variable again, so the new factor reaches the device.
  pass.Apply();
  EXPECT_EQ(0x55u, device->renderStates[D3DRS_TEXTUREFACTOR]);
  states->PopStates();
  // After the pop, the device's default FALSE and WRAP are back.
  EXPECT_EQ((DWORD)FALSE, device->renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ((DWORD)D3DTADDRESS_WRAP, device->samplerStates[0][D3DSAMP_ADDRESSU]);
}

TEST(Technique, VariablesAndTheirUses)
{
  Technique t;
  t.SetEffectName("Gold");
  // GetVariable creates the variable on first use and returns the same object after that, but this
  // alone does not mark it as used.
  EffectVariable *first = t.GetVariable("Diffuse").get();
  EXPECT_EQ(first, t.GetVariable("Diffuse").get());
  EXPECT_FALSE(t.IsVariableUsed("Diffuse"));

  // The parameter names are recorded for the variable, and an empty name stays empty in its slot.
  t.RegisterVariableUse("Color", 0, "R", "G", "B", "");
  t.RegisterVariableUse("Color", 1, "X", "Y", "Z", "W");
  const TechniqueVariable &color = t.GetVariables().at("Color");
  EXPECT_EQ("R", color.params[0]);
  EXPECT_EQ("", color.params[3]);
  // A use is recorded per pass index, so passes 0 and 1 use Color and pass 2 does not.
  EXPECT_TRUE(t.IsVariableUsedByPass(0, "Color"));
  EXPECT_TRUE(t.IsVariableUsedByPass(1, "Color"));
  EXPECT_FALSE(t.IsVariableUsedByPass(2, "Color"));

  TestSupport::CLogMark log;
  // Setting an unknown variable logs the effect name and does not create the variable.
  t.SetDWORD("Missing", 3);
  EXPECT_EQ(1, log.Count("Error: Can't find variable \"Missing\" in effect \"Gold\"\n"));
  EXPECT_TRUE(t.FindVariable("Missing") == NULL);

  Technique empty;
  TestSupport::CLogMark dump;
  // A technique with no variables prints only the header and the closing rule, with no ">>>" entry
  // lines.
  empty.DumpVariables();
  EXPECT_NE(std::string::npos,
            dump.Text().find("Variables========================= \n"));
  EXPECT_EQ(1, dump.Count("================================== \n"));
  EXPECT_EQ(0, dump.Count(">>>"));
}

TEST_F(FakeEffectTest, TechniqueCopiesHaveVariablesOfTheirOwn)
{
  Technique source;
  source.SetEffectName("Gold");
  Pass pass;
  source.RegisterVariableUse("Color", 0);
  // The pass constant refers to the technique's own Color variable, while the render state has a
  // null variable.
  pass.AddPixelShaderConstant(0, SCK_Float4, source.GetVariable("Color"), 1);
  pass.AddRenderState(D3DRS_ALPHAREF, 9, EffectVariablePtr());
  source.AddPass(pass);
  source.SetVector("Color", EffectFloat4(1, 1, 1, 1));

  // The copy gets a new serial and its own variables, and its passes are pointed at them, as the
  // checks below show.
  Technique copy = source;
  EXPECT_NE(source.GetSerial(), copy.GetSerial());
  copy.SetVector("Color", EffectFloat4(2, 2, 2, 2));
  // The copy's write did not reach the source's Color.
  EXPECT_EQ(1.0f, source.GetVariable("Color")->GetVector()->x);
  EXPECT_EQ(copy.GetVariable("Color").get(), copy.GetPass(0).GetPixelShaderConstants()[0].variable.get());
  EXPECT_EQ(source.GetVariable("Color").get(), source.GetPass(0).GetPixelShaderConstants()[0].variable.get());
  // Pass-local variables are left shared.
  EXPECT_EQ(source.GetPass(0).GetRenderStates()[0].variable.get(),
            copy.GetPass(0).GetRenderStates()[0].variable.get());

  Effect effect;
  effect.SetName("Silver");
  // The effect stores a technique whose variables carry the effect's name; the source keeps
  // "Gold".
  effect.AddTechnique(source);
  EXPECT_EQ("Silver", effect.GetTechnique(0).GetVariable("Color")->GetEffectName());
  EXPECT_EQ("Gold", source.GetVariable("Color")->GetEffectName());

  // The hook runs also for an index outside the passes.
  int hooks = 0;
  copy.SetApplyHook([&hooks](Technique &) { ++hooks; });
  // Index 5 has no pass, yet the hook still runs once.
  copy.ApplyPass(5);
  EXPECT_EQ(1, hooks);
}

TEST(Technique, TuningLeavesDriveVectorComponents)
{
  TuningControl control;
  std::unique_ptr<Technique> t(new Technique());
  // Gain drives the x, z and w components, and Shift drives y.
  std::string params[4] = {"Gain", "Shift", "Gain", "Gain"};
  t->RegisterVariableUse("Color", 0, params[0], params[1], params[2], params[3]);
  t->RegisterVariableUse("Plain", 0);
  // Mode names one parameter but is made a DWORD below.
  t->RegisterVariableUse("Mode", 0, "ModeX");
  t->SetDWORD("Mode", 4);
  *control.GetValueDefault("Mat.Gain", 0.25f) = 0.25f;
  // Binding under the prefix "Mat." looks up each parameter as "Mat." plus its name and writes the
  // current values at once, so x and z read 0.25.
  t->BindTuning(control, "Mat.");
  // This pointer stays valid and shows each later SetValue without any further call.
  const EffectFloat4 *color = t->GetVariable("Color")->GetVector();
  EXPECT_EQ(0.25f, color->x);
  EXPECT_EQ(0.25f, color->z);

  // A change of Shift reaches only y; x keeps Gain's 0.25.
  control.SetValue("Mat.Shift", 0.5f);
  EXPECT_EQ(0.5f, color->y);
  EXPECT_EQ(0.25f, color->x);
  // A variable of another type stays as it is.
  control.SetValue("Mat.ModeX", 3.0f);
  // The DWORD variable keeps both its type and its value 4.
  EXPECT_EQ(TVDWORD, t->GetVariable("Mode")->GetType());
  EXPECT_EQ(4u, *t->GetVariable("Mode")->GetDWORD());

  // A destroyed technique leaves its handlers harmless.
  t.reset();
  // Only running without harm is checked here; the technique is gone.
  control.SetValue("Mat.Gain", 0.75f);
}
