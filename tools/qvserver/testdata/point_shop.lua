-- The point shop's scenario: the sample merchant (class 1) stands beside
-- every user who enters; its talk offers the point shop's link.
function OnEnter(user, x, y)
    spawn_class(1, x + 120, y - 100, user)   -- beside the user, as the sample merchant stands
end

function OnTalk(user, npc, page)
    ghttp_npc(user, npc, '<UiRichText><Line><Items><Item type="TEXT" text="Points, please." color="#ffffd040" ' ..
        'hlink="String:npc_shop:point"/></Items></Line></UiRichText>')
end
