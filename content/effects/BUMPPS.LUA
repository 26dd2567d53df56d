-- BumpPS.lua: pixel shaders of the bump-mapped effects (ps_2_0 assembly).
--
-- Loaded with require("BumpPS.lua"). The per-light shader reads the inputs
-- that BumpLightVertexShader (BumpVS.lua) writes: t0 diffuse uv, t1 bump uv,
-- t2 light and t3 eye vector in tangent space, t4 the world-space vector to
-- the light. The bump map holds normals packed as colour * 0.5 + 0.5.
--
-- Pixel constants the pass declares, in this order: c0 LightMaterialDiffuse,
-- c1 LightMaterialSpecular, c2 LightRangeValues (attenuation 0, 1, 2).

-- options.diffuse: the diffuse map is on stage 0 and the bump map on
-- stage 1; without it the bump map is on stage 0 and the surface is white.
function BumpLightPixelShader(options)
  local bumpSampler = options.diffuse and "s1" or "s0"
  local lines = {
    "ps_2_0",
    "def c4, 2, -1, 0, 1",
    "def c5, 24, 0, 0, 0",
    "dcl t0.xy",
    "dcl t1.xy",
    "dcl t2.xyz",
    "dcl t3.xyz",
    "dcl t4.xyz",
  }
  if options.diffuse then
    table.insert(lines, "dcl_2d s0")
  end
  table.insert(lines, "dcl_2d " .. bumpSampler)
  if options.diffuse then
    table.insert(lines, "texld r0, t0, s0")
  else
    table.insert(lines, "mov r0, c4.w")
  end
  -- Unpack and normalise the normal; normalise light and eye vectors.
  table.insert(lines, "texld r1, t1, " .. bumpSampler)
  table.insert(lines, "mad r1.xyz, r1, c4.x, c4.y")
  table.insert(lines, "nrm r2.xyz, r1")
  table.insert(lines, "nrm r3.xyz, t2")
  table.insert(lines, "nrm r4.xyz, t3")
  -- Diffuse and specular terms (Blinn, exponent in c5.x).
  table.insert(lines, "dp3_sat r5.x, r2, r3")
  table.insert(lines, "add r6.xyz, r3, r4")
  table.insert(lines, "nrm r7.xyz, r6")
  table.insert(lines, "dp3_sat r5.y, r2, r7")
  table.insert(lines, "pow r5.y, r5.y, c5.x")
  -- Attenuation 1 / (a0 + a1 d + a2 d^2), at most 1.
  table.insert(lines, "dp3 r8.x, t4, t4")
  table.insert(lines, "rsq r8.y, r8.x")
  table.insert(lines, "mul r8.y, r8.x, r8.y")
  table.insert(lines, "mad r8.z, c2.y, r8.y, c2.x")
  table.insert(lines, "mad r8.z, c2.z, r8.x, r8.z")
  table.insert(lines, "rcp r8.z, r8.z")
  table.insert(lines, "min r8.z, r8.z, c4.w")
  -- Colour: (texture * light diffuse * N.L + light specular * N.H^p) * attenuation.
  table.insert(lines, "mul r9.xyz, r0, c0")
  table.insert(lines, "mul r9.xyz, r9, r5.x")
  table.insert(lines, "mad r9.xyz, c1, r5.y, r9")
  table.insert(lines, "mul r9.xyz, r9, r8.z")
  table.insert(lines, "mov r9.w, r0.w")
  table.insert(lines, "mov oC0, r9")
  return table.concat(lines, "\n") .. "\n"
end
