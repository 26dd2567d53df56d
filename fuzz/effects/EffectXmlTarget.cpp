// EffectXmlTarget.cpp: an effect file as the engine takes it from the
// storage: the manager's header read, the effect reader (or, for a text
// with Lua blocks, the meta effect compiled as a material compiles it) with
// its shaders made on the recording fake device, and the techniques
// validated and applied. Seeds: the engine's own effect files and the XML
// its meta effects generate.
//
// Besides the crash and hang checks, each input checks the nesting guard
// against the XML library: a text the guard lets through is parsed, and
// the tree the library builds must be no deeper than the guard measured.
#include "effects/EffectFuzz.h"

#include "core/FuzzSupport.h"

#include <stdexcept>

#include <tinyxml.h>

#include "Engine/Effects/Effect.h"
#include "Engine/Effects/EffectManager.h"
#include "Engine/Utils/XmlNesting.h"

namespace
{
  const char kInputName[] = "FUZZ.XML";

  // The deepest element of the document that holds something, walked
  // without recursion (an empty element may have closed itself, and such an
  // element takes the library no deeper).
  int TreeDepth(const TiXmlNode *root)
  {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode *, int>> stack;
    for (const TiXmlNode *child = root->FirstChild(); child; child = child->NextSibling())
      stack.push_back(std::make_pair(child, 1));
    while (!stack.empty())
    {
      const TiXmlNode *node = stack.back().first;
      int depth = stack.back().second;
      stack.pop_back();
      if (!node->ToElement() || !node->FirstChild())
        continue;
      deepest = std::max(deepest, depth);
      for (const TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling())
        stack.push_back(std::make_pair(child, depth + 1));
    }
    return deepest;
  }

  class CEffectXmlTarget : public CFuzzTarget
  {
  public:
    CEffectXmlTarget() : CFuzzTarget("effect-xml") {}

    void Init() override { InitEffectFuzzing(); }

    void Seeds(std::vector<std::string> &seeds) override
    {
      for (const std::string &name : FindMainStorageFiles(".*\\.xml"))
      {
        const std::string text = ReadMainStorageText(name);
        std::shared_ptr<Effect> effect = LoadEffectText(text.data(), text.size(), name, Lua());
        if (effect->IsMeta())
        {
          // What the reader gets of a meta effect is its generated text.
          CompileLikeMaterial(*effect);
          seeds.push_back(effect->GetMetaText().GetOutput());
        }
        else
          seeds.push_back(text);
        m_dictionary.Learn(seeds.back());
      }
      seeds.push_back("<Effect><Name>Basic.Small</Name><Condition><Texture>Diffuse</Texture></Condition>"
                      "<Technique><Name>T</Name><Pass><Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
                      "</Pass></Technique></Effect>");
      seeds.push_back(
          "<Effect><Name>Basic.Shader</Name><Technique><Name>S</Name><Pass>"
          "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
          "<VertexShader><Declaration><Stream><Register Type=\"Float3\" Usage=\"Position\"/></Stream>"
          "</Declaration><Code Type=\"asm\">vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0</Code></VertexShader>"
          "<PixelShader><Code>ps_1_1\nmov r0, v0</Code></PixelShader></Pass></Technique></Effect>");
    }

    bool Mutate(std::string &input, CFuzzRandom &random) override
    {
      return MutateXmlText(input, m_dictionary, random);
    }

    bool Run(const std::string &input) override
    {
      CheckNestingGuard(input);
      m_files.SetFile(kInputName, input);
      bool accepted = false;
      {
        EffectFileRecord record;
        record.storage = &m_files;
        record.path = kInputName;
        record.luaState = Lua();
        if (record.ReadHeader())
        {
          std::shared_ptr<Effect> effect = record.LoadEffect();
          if (effect)
          {
            CompileLikeMaterial(*effect);
            accepted = effect->GetTechniqueCount() > 0;
            ExerciseTechniques(*effect);
          }
        }
      }
      ForgetFuzzDeviceCalls();
      return accepted;
    }

  private:
    static LuaState *Lua() { return EffectManager::Instance(Storage::GetMainStorage())->GetLuaState(); }

    // The guard must never see a shallower tree than the library builds.
    static void CheckNestingGuard(const std::string &input)
    {
      const std::string text = PaddedXmlText(input.data(), input.size());
      const int measured = XmlNestingDepth(text.c_str(), kMaxXmlNesting);
      if (measured > kMaxXmlNesting)
        return;
      TiXmlDocument document;
      document.Parse(text.c_str());
      const int built = TreeDepth(&document);
      if (built > measured)
        throw std::runtime_error("nesting guard measured " + std::to_string(measured) +
                                 " levels, the XML library built " + std::to_string(built));
    }

    CFuzzMemoryStorage m_files;
    TXmlDictionary m_dictionary;
  };

  ORVANE_FUZZ_TARGET(CEffectXmlTarget);
}
