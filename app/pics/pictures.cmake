# Every picture the generator draws, as NAME.bmp=WIDTHxHEIGHT in pixels, and the
# sizes of the application icon, org.norvale.NodeBench-SIZE.png (SIZE x SIZE).
# Read by CMakeLists.txt (build outputs, install) and by check_pictures.cmake.

set(nodebench_module_pictures
  BLANK
  NV5966 NV5967 NV5962 NV5963
  NV5831 NV5836 NV5837 NV5839
  NV6055 NV6187 NV6193 NV6053
  NV5975 NV5978
  NV6375
  SDSMaster)

set(nodebench_pictures)
foreach(name IN LISTS nodebench_module_pictures)
  list(APPEND nodebench_pictures "${name}.bmp=57x193")
endforeach()
list(APPEND nodebench_pictures
  "base.bmp=577x185"
  "pn6730.bmp=353x188"
  "pn6770.bmp=353x188"
  "pn6790.bmp=353x188"
  "pn6915.bmp=468x195"
  "nodelist.bmp=150x100")

set(nodebench_icon_sizes 16 32 48 64 128 256)
