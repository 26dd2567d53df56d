-- Water.fx: the water shaders, as a Lua module of the effect files
-- WATER.XML and WATERDEPTH.XML (loaded there with require("Water.fx")).
--
-- The vertex shader is the reflecting bump shader with two bump layers that
-- drift with time (EnvironmentBumpVS.lua). The pixel shader (ps_2_0
-- assembly) adds the two bump layers, reflects the eye about the resulting
-- normal and mixes the deep-water colour with the reflection by a Fresnel
-- term; grazing views reflect more and are more opaque. With a depth map
-- (options.depth, a stage number) its alpha scales the opacity, so shallow
-- water shows what lies below.

require("EnvironmentBumpVS.lua")

function WaterVertexShader(options)
  return EnvironmentBumpVertexShader({ bump = options.bump, diffuse = options.depthChannel, scroll = true })
end

-- Samplers: the bump map on stage 0, the environment on stage 1, the depth
-- map (when present) on stage options.depth. options.cube: a cube map.
function WaterPixelShader(options)
  local lines = {
    "ps_2_0",
    "def c4, 2, -1, 0.5, 1",
    "def c5, 0.04, 0.16, 0.2, 0.55",
    "dcl t0.xy",
    "dcl t1",
    "dcl t2.xyz",
    "dcl t3.xyz",
    "dcl t4.xyz",
    "dcl t5.xyz",
    "dcl_2d s0",
    (options.cube and "dcl_cube" or "dcl_2d") .. " s1",
  }
  if options.depth then
    table.insert(lines, "dcl_2d s" .. options.depth)
  end
  -- Two drifting bump layers: n = a + b - 1.
  table.insert(lines, "texld r1, t1, s0")
  table.insert(lines, "mov r0.xy, t1.wzyx")
  table.insert(lines, "texld r2, r0, s0")
  table.insert(lines, "add r1.xyz, r1, r2")
  table.insert(lines, "add r1.xyz, r1, c4.y")
  table.insert(lines, "mul r2.xyz, t2, r1.x")
  table.insert(lines, "mad r2.xyz, t3, r1.y, r2")
  table.insert(lines, "mad r2.xyz, t4, r1.z, r2")
  table.insert(lines, "nrm r3.xyz, r2")
  -- Reflection and Fresnel term f = (1 - |E.N|)^2.
  table.insert(lines, "nrm r4.xyz, t5")
  table.insert(lines, "dp3 r5.x, r4, r3")
  table.insert(lines, "abs r5.y, r5.x")
  table.insert(lines, "add r5.y, c4.w, -r5.y")
  table.insert(lines, "mul r5.y, r5.y, r5.y")
  table.insert(lines, "add r5.x, r5.x, r5.x")
  table.insert(lines, "mad r6.xyz, r3, -r5.x, r4")
  if not options.cube then
    table.insert(lines, "mad r6.xy, r6, c4.z, c4.z")
  end
  table.insert(lines, "texld r7, r6, s1")
  table.insert(lines, "lrp r0.xyz, r5.y, r7, c5")
  table.insert(lines, "lrp r0.w, r5.y, c4.w, c5.w")
  if options.depth then
    table.insert(lines, "texld r8, t0, s" .. options.depth)
    table.insert(lines, "mul r0.w, r0.w, r8.w")
  end
  table.insert(lines, "mov oC0, r0")
  return table.concat(lines, "\n") .. "\n"
end
