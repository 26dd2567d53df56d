-- BumpVS.lua: vertex shaders and vertex layouts of the bump-mapped effects.
--
-- The effect files load this module with require("BumpVS.lua") from a <lua>
-- block and print what its functions return. The shaders are HLSL kept to
-- matrix products, swizzles and sums (no intrinsic functions): everything
-- that needs a square root or a normalisation is done per pixel.
--
-- Channels are the texture-coordinate sets of the mesh (0 = first set); the
-- layout declares every set up to the highest one the effect reads. The
-- tangent frame comes in a second stream (tangent, then binormal).

-- The number of texture-coordinate sets a layout must declare for the
-- given channels (nil entries are skipped).
function BumpTexCoordCount(channels)
  local highest = 0
  for _, channel in pairs(channels) do
    if channel and channel > highest then
      highest = channel
    end
  end
  if highest > 7 then
    highest = 7
  end
  return highest + 1
end

-- A channel read from the effect's static variables, kept to 0..7.
function BumpChannel(value)
  value = tonumber(value) or 0
  if value < 0 or value > 7 then
    return 0
  end
  return math.floor(value)
end

-- The <Declaration> element: position, normal and texCoordCount sets of
-- two floats in stream 0; tangent and binormal in stream 1.
function BumpDeclaration(texCoordCount)
  local lines = {}
  table.insert(lines, "<Declaration>")
  table.insert(lines, "  <Stream>")
  table.insert(lines, "    <Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>")
  table.insert(lines, "    <Register Number=\"1\" Type=\"Float3\" Semantics=\"Normal\"/>")
  for set = 0, texCoordCount - 1 do
    table.insert(lines, string.format("    <Register Number=\"%d\" Type=\"Float2\" Semantics=\"TexCoord\"/>", set + 2))
  end
  table.insert(lines, "  </Stream>")
  table.insert(lines, "  <Stream>")
  table.insert(lines, string.format("    <Register Number=\"%d\" Type=\"Float4\" Semantics=\"Tangent\"/>", texCoordCount + 2))
  table.insert(lines, string.format("    <Register Number=\"%d\" Type=\"Float4\" Semantics=\"Binormal\"/>", texCoordCount + 3))
  table.insert(lines, "  </Stream>")
  table.insert(lines, "</Declaration>")
  return table.concat(lines, "\n") .. "\n"
end

-- The input structure shared by the bump vertex shaders.
function BumpVertexInput(texCoordCount)
  local s = "struct VS_INPUT\n{\n"
  s = s .. "  float4 position : POSITION;\n"
  s = s .. "  float3 normal : NORMAL;\n"
  for set = 0, texCoordCount - 1 do
    s = s .. string.format("  float2 uv%d : TEXCOORD%d;\n", set, set)
  end
  s = s .. "  float4 tangent : TANGENT;\n"
  s = s .. "  float4 binormal : BINORMAL;\n"
  s = s .. "};\n"
  return s
end

-- Per-light bump lighting. options.diffuse (channel or nil), options.bump
-- (channel). Constants the pass declares: WorldViewProjectionMatrix,
-- WorldMatrix, InverseWorldMatrix, LightPosition, EyePosition.
-- Outputs: TEXCOORD0 diffuse uv, TEXCOORD1 bump uv, TEXCOORD2 light vector
-- and TEXCOORD3 eye vector in tangent space, TEXCOORD4 the world-space
-- vector to the light (for the attenuation).
function BumpLightVertexShader(options)
  local count = BumpTexCoordCount({ options.diffuse, options.bump })
  local diffuse = options.diffuse or options.bump
  local s = BumpVertexInput(count)
  s = s .. "struct VS_OUTPUT\n{\n"
  s = s .. "  float4 position : POSITION;\n"
  s = s .. "  float2 diffuseUV : TEXCOORD0;\n"
  s = s .. "  float2 bumpUV : TEXCOORD1;\n"
  s = s .. "  float3 light : TEXCOORD2;\n"
  s = s .. "  float3 eye : TEXCOORD3;\n"
  s = s .. "  float3 worldLight : TEXCOORD4;\n"
  s = s .. "};\n"
  s = s .. "VS_OUTPUT main(VS_INPUT i)\n{\n"
  s = s .. "  VS_OUTPUT o;\n"
  s = s .. "  o.position = mul(i.position, WorldViewProjectionMatrix);\n"
  s = s .. string.format("  o.diffuseUV = i.uv%d;\n", diffuse)
  s = s .. string.format("  o.bumpUV = i.uv%d;\n", options.bump)
  s = s .. "  float3x3 tangentSpace = float3x3(i.tangent.xyz, i.binormal.xyz, i.normal);\n"
  s = s .. "  float3 objectLight = mul(float4(LightPosition.xyz, 1), InverseWorldMatrix).xyz;\n"
  s = s .. "  float3 objectEye = mul(float4(EyePosition.xyz, 1), InverseWorldMatrix).xyz;\n"
  s = s .. "  o.light = mul(tangentSpace, objectLight - i.position.xyz);\n"
  s = s .. "  o.eye = mul(tangentSpace, objectEye - i.position.xyz);\n"
  s = s .. "  o.worldLight = LightPosition.xyz - mul(i.position, WorldMatrix).xyz;\n"
  s = s .. "  return o;\n"
  s = s .. "}\n"
  return s
end
