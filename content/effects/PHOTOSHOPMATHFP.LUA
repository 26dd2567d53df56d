-- PhotoshopMathFP.lua: layer blend modes as ps_2_0 assembly, for the
-- diffuse-mix effects. Loaded with require("PhotoshopMathFP.lua").
--
-- Modes (the values of the static parameter "MatDiffMixType"):
--   1 multiply  base * layer
--   2 overlay   2 base layer where base < 0.5, else 1 - 2 (1 - base)(1 - layer)
--   3 add       base + layer, clamped
--   4 colour    the layer's hue and saturation with the base's luminance
--   5 screen    1 - (1 - base)(1 - layer)
-- Any other value blends as multiply.
--
-- The code uses the constants of PhotoshopMathConstants (c20, c21) and the
-- temporaries r10 to r12; it writes only the colour (xyz) of the target.

PhotoshopMultiply = 1
PhotoshopOverlay = 2
PhotoshopAdd = 3
PhotoshopColor = 4
PhotoshopScreen = 5

function PhotoshopMode(value)
  value = tonumber(value) or PhotoshopMultiply
  if value < PhotoshopMultiply or value > PhotoshopScreen then
    return PhotoshopMultiply
  end
  return math.floor(value)
end

function PhotoshopMathConstants()
  return "def c20, 0.5, 1, 2, 0\n" .. "def c21, 0.299, 0.587, 0.114, 0\n"
end

-- Lines that blend layer onto base into target.xyz (registers as text).
function PhotoshopBlend(mode, target, base, layer)
  mode = PhotoshopMode(mode)
  local t = target .. ".xyz"
  if mode == PhotoshopOverlay then
    return table.concat({
      "mul r10.xyz, " .. base .. ", " .. layer,
      "add r10.xyz, r10, r10",
      "add r11.xyz, c20.y, -" .. base,
      "add r12.xyz, c20.y, -" .. layer,
      "mul r11.xyz, r11, r12",
      "add r11.xyz, r11, r11",
      "add r11.xyz, c20.y, -r11",
      "add r12.xyz, " .. base .. ", -c20.x",
      "cmp " .. t .. ", r12, r11, r10",
    }, "\n") .. "\n"
  elseif mode == PhotoshopAdd then
    return "add_sat " .. t .. ", " .. base .. ", " .. layer .. "\n"
  elseif mode == PhotoshopColor then
    return table.concat({
      "dp3 r10.x, " .. base .. ", c21",
      "dp3 r10.y, " .. layer .. ", c21",
      "add r10.x, r10.x, -r10.y",
      "add_sat " .. t .. ", " .. layer .. ", r10.x",
    }, "\n") .. "\n"
  elseif mode == PhotoshopScreen then
    return table.concat({
      "mul r10.xyz, " .. base .. ", " .. layer,
      "add r11.xyz, " .. base .. ", " .. layer,
      "add_sat " .. t .. ", r11, -r10",
    }, "\n") .. "\n"
  end
  return "mul " .. t .. ", " .. base .. ", " .. layer .. "\n"
end

-- The texture operation that comes closest to a mode without shaders.
function PhotoshopTextureOp(mode)
  mode = PhotoshopMode(mode)
  if mode == PhotoshopAdd then
    return "Add"
  elseif mode == PhotoshopScreen then
    return "AddSmooth"
  end
  return "Modulate"
end

-- The diffuse-mix pixel shader. The base is the lit material colour (v0)
-- or, when options.lit is false, the material's diffuse colour (constant
-- c0, "MaterialDiffuse"); the layer is the diffuse map on stage 0, times
-- the further diffuse maps of options.layers (stage numbers). With
-- options.index 1 base and layer change places. Then, on their stages:
-- options.alpha multiplies the alpha, options.light the colour, and
-- options.environment ({stage, cube}) adds a reflection.
function MatDiffMixPixelShader(options)
  local lines = { "ps_2_0", PhotoshopMathConstants() .. "dcl v0", "dcl t0.xy", "dcl_2d s0" }
  local function declare(stage, coordinates, kind)
    table.insert(lines, "dcl t" .. stage .. coordinates)
    table.insert(lines, kind .. " s" .. stage)
  end
  for _, stage in ipairs(options.layers or {}) do
    declare(stage, ".xy", "dcl_2d")
  end
  if options.alpha then
    declare(options.alpha, ".xy", "dcl_2d")
  end
  if options.light then
    declare(options.light, ".xy", "dcl_2d")
  end
  if options.environment then
    local cube = options.environment.cube
    declare(options.environment.stage, cube and ".xyz" or ".xy", cube and "dcl_cube" or "dcl_2d")
  end
  table.insert(lines, "texld r0, t0, s0")
  for _, stage in ipairs(options.layers or {}) do
    table.insert(lines, "texld r1, t" .. stage .. ", s" .. stage)
    table.insert(lines, "mul r0.xyz, r0, r1")
  end
  local base = (options.lit == false) and "c0" or "v0"
  if tonumber(options.index) == 1 then
    table.insert(lines, (PhotoshopBlend(options.mode, "r2", "r0", base):gsub("\n$", "")))
  else
    table.insert(lines, (PhotoshopBlend(options.mode, "r2", base, "r0"):gsub("\n$", "")))
  end
  table.insert(lines, "mul r2.w, r0.w, " .. base .. ".w")
  if options.alpha then
    table.insert(lines, "texld r1, t" .. options.alpha .. ", s" .. options.alpha)
    table.insert(lines, "mul r2.w, r2.w, r1.w")
  end
  if options.light then
    table.insert(lines, "texld r1, t" .. options.light .. ", s" .. options.light)
    table.insert(lines, "mul r2.xyz, r2, r1")
  end
  if options.environment then
    local stage = options.environment.stage
    table.insert(lines, "texld r1, t" .. stage .. ", s" .. stage)
    table.insert(lines, "add_sat r2.xyz, r2, r1")
  end
  table.insert(lines, "mov oC0, r2")
  return table.concat(lines, "\n") .. "\n"
end
