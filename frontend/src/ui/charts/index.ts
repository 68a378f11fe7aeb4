// The console's time-series charts: lines over one time axis, as wide as their block.
export { default as MetricChart } from './MetricChart.svelte';
export {
  CHART_HEIGHT,
  chartPalette,
  chartWidth,
  metricLine,
  type ChartLine,
  type ChartSeries,
} from './metric';
