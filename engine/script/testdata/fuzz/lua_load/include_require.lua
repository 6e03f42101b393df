x = 1
include("a")
require("b")
require("b")
local t = {}
for i = 1, 10 do t[i] = ext.x(i, 3) end
--
y = (y or 0) + 1
return y
--
z = "lib"
--
a
