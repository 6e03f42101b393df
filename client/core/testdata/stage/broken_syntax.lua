function OnStart( end
