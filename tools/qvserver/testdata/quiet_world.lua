-- A world where nothing is scripted round the user: no creature comes, no
-- player visits, no letter or reminder arrives, so the windows a drive opens
-- are seen over the plain world.
function OnEnter(user, x, y)
end
