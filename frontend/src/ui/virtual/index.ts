// Long lists with only the items near the window in the page.
export { default as FollowList } from './FollowList.svelte';
