-- The shop window's scenario: the sample merchant (class 1, the owner of the
-- sample shop) stands beside every user who enters; its talk offers the
-- shop's buy link.
function OnEnter(user, x, y)
    spawn_class(1, x + 120, y - 100, user)   -- beside the user, as the sample merchant stands
end

function OnTalk(user, npc, page)
    ghttp_npc(user, npc, '<UiRichText><Line><Items><Item type="TEXT" text="Let me buy." color="#ffffd040" ' ..
        'hlink="String:npc_shop:buy?owner_table_id=1&owner_object_id=' .. npc .. '"/></Items></Line></UiRichText>')
end
