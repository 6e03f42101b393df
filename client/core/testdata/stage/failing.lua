-- A stage scene whose start fails, whose tick fails, and that lacks every
-- other hook.
function OnStart() error("no platform here") end
function OnTick(ms) local missing = nil; return missing.field end
