-- EnvironmentBumpVS.lua: vertex shader of the reflecting bump-mapped
-- effects. Loaded with require("EnvironmentBumpVS.lua"); it requires
-- BumpVS.lua for the vertex layout.
--
-- The shader hands the world-space tangent frame, the eye vector and the
-- vector to the first light to the pixel shader, all swizzled to x, z, y:
-- the scene is z-up while cube maps are y-up, and this swizzle is the turn
-- that the engine's environment-map transform applies for fixed-function
-- reflections, so both kinds of reflection agree.
--
-- Constants the pass declares: WorldViewProjectionMatrix, WorldMatrix,
-- EyePosition, LightPosition. Outputs: TEXCOORD0 diffuse uv, TEXCOORD1
-- bump uv, TEXCOORD2..4 tangent, binormal and normal, TEXCOORD5 eye to
-- surface, TEXCOORD6 surface to light.

require("BumpVS.lua")

-- options.diffuse (channel or nil), options.bump (channel), options.scroll
-- (true: a second bump uv that drifts with the "Time" constant, for water).
function EnvironmentBumpVertexShader(options)
  local count = BumpTexCoordCount({ options.diffuse, options.bump })
  local diffuse = options.diffuse or options.bump
  local s = BumpVertexInput(count)
  s = s .. "struct VS_OUTPUT\n{\n"
  s = s .. "  float4 position : POSITION;\n"
  s = s .. "  float4 uv : TEXCOORD0;\n"
  s = s .. "  float4 bumpUV : TEXCOORD1;\n"
  s = s .. "  float3 tangent : TEXCOORD2;\n"
  s = s .. "  float3 binormal : TEXCOORD3;\n"
  s = s .. "  float3 normal : TEXCOORD4;\n"
  s = s .. "  float3 eye : TEXCOORD5;\n"
  s = s .. "  float3 light : TEXCOORD6;\n"
  s = s .. "};\n"
  s = s .. "VS_OUTPUT main(VS_INPUT i)\n{\n"
  s = s .. "  VS_OUTPUT o;\n"
  s = s .. "  o.position = mul(i.position, WorldViewProjectionMatrix);\n"
  s = s .. string.format("  o.uv = float4(i.uv%d, 0, 1);\n", diffuse)
  if options.scroll then
    s = s .. string.format("  o.bumpUV = float4(i.uv%d + Time.xy * float2(0.021, 0.013), i.uv%d * 1.7 - Time.xy * float2(0.017, 0.023));\n",
      options.bump, options.bump)
  else
    s = s .. string.format("  o.bumpUV = float4(i.uv%d, i.uv%d);\n", options.bump, options.bump)
  end
  s = s .. "  float3x3 world = (float3x3)WorldMatrix;\n"
  s = s .. "  o.tangent = mul(i.tangent.xyz, world).xzy;\n"
  s = s .. "  o.binormal = mul(i.binormal.xyz, world).xzy;\n"
  s = s .. "  o.normal = mul(i.normal, world).xzy;\n"
  s = s .. "  float3 position = mul(i.position, WorldMatrix).xyz;\n"
  s = s .. "  o.eye = (position - EyePosition.xyz).xzy;\n"
  s = s .. "  o.light = (LightPosition.xyz - position).xzy;\n"
  s = s .. "  return o;\n"
  s = s .. "}\n"
  return s
end
