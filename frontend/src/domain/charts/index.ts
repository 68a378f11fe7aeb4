// The console's time-series charts: one line per chart, as wide as its block.
export { default as MetricChart } from './MetricChart.svelte';
export { CHART_HEIGHT, chartPalette, chartWidth, metricLine, type ChartLine } from './metric';
