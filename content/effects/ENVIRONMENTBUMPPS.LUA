-- EnvironmentBumpPS.lua: pixel shaders of the reflecting bump-mapped effects
-- (ps_2_0 assembly). Loaded with require("EnvironmentBumpPS.lua").
--
-- Inputs as EnvironmentBumpVertexShader writes them. The normal from the
-- bump map is turned into the world by the interpolated tangent frame, the
-- eye vector is reflected about it and looks the environment up: a cube
-- map with the reflection vector, a plain map with its x and y. The first
-- light lights the surface; the reflection is added on top, as the
-- fixed-function reflecting effects do.
--
-- Pixel constants the pass declares, in this order: c0 AmbientColor,
-- c1 LightMaterialDiffuse, c2 MaterialDiffuse.

-- Samplers in stage order: the diffuse map (when options.diffuse), the bump
-- map, the environment map. options.cube: the environment is a cube map.
function EnvironmentBumpPixelShader(options)
  local stage = 0
  local diffuseSampler, bumpSampler, environmentSampler
  if options.diffuse then
    diffuseSampler = "s" .. stage
    stage = stage + 1
  end
  bumpSampler = "s" .. stage
  environmentSampler = "s" .. (stage + 1)
  local lines = {
    "ps_2_0",
    "def c4, 2, -1, 0.5, 1",
    "dcl t0.xy",
    "dcl t1.xy",
    "dcl t2.xyz",
    "dcl t3.xyz",
    "dcl t4.xyz",
    "dcl t5.xyz",
    "dcl t6.xyz",
  }
  if diffuseSampler then
    table.insert(lines, "dcl_2d " .. diffuseSampler)
  end
  table.insert(lines, "dcl_2d " .. bumpSampler)
  table.insert(lines, (options.cube and "dcl_cube " or "dcl_2d ") .. environmentSampler)
  if diffuseSampler then
    table.insert(lines, "texld r0, t0, " .. diffuseSampler)
  else
    table.insert(lines, "mov r0, c4.w")
  end
  -- World normal from the bump map and the tangent frame.
  table.insert(lines, "texld r1, t1, " .. bumpSampler)
  table.insert(lines, "mad r1.xyz, r1, c4.x, c4.y")
  table.insert(lines, "mul r2.xyz, t2, r1.x")
  table.insert(lines, "mad r2.xyz, t3, r1.y, r2")
  table.insert(lines, "mad r2.xyz, t4, r1.z, r2")
  table.insert(lines, "nrm r3.xyz, r2")
  -- Reflection R = E - 2 (E.N) N.
  table.insert(lines, "nrm r4.xyz, t5")
  table.insert(lines, "dp3 r5.x, r4, r3")
  table.insert(lines, "add r5.x, r5.x, r5.x")
  table.insert(lines, "mad r6.xyz, r3, -r5.x, r4")
  if not options.cube then
    table.insert(lines, "mad r6.xy, r6, c4.z, c4.z")
  end
  table.insert(lines, "texld r7, r6, " .. environmentSampler)
  -- Lighting: ambient plus the first light, times the material colour.
  table.insert(lines, "nrm r8.xyz, t6")
  table.insert(lines, "dp3_sat r9.x, r3, r8")
  table.insert(lines, "mul r10.xyz, c0, c2")
  table.insert(lines, "mad r10.xyz, c1, r9.x, r10")
  table.insert(lines, "mul r0.xyz, r0, r10")
  table.insert(lines, "add_sat r0.xyz, r0, r7")
  table.insert(lines, "mul r0.w, r0.w, c2.w")
  table.insert(lines, "mov oC0, r0")
  return table.concat(lines, "\n") .. "\n"
end
