-- The script of the sample panels (layout/sample_panels.xml): the context
-- of the widgets loaded after its Script element.
SamplePanels = { loads = (SamplePanels and SamplePanels.loads or 0) + 1 }

function SamplePanels.Describe()
    return "sample panels"
end
